import type { ComponentChildren } from "preact";
import "./PageButton.css";

type PageButtonProps = {
  class?: string;
  disabled?: boolean;
  onClick: () => void;
  children: ComponentChildren;
};

/** The shared button look with the settings pages' rounder corners. */
export function PageButton({ class: extra, disabled, onClick, children }: PageButtonProps) {
  return (
    <button type="button" class={extra ? `pageButton ${extra}` : "pageButton"} disabled={disabled} onClick={onClick}>
      {children}
    </button>
  );
}
