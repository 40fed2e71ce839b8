import "./Hint.css";

/** A few grey words saying why something could not be done; where they stand is the caller's. */
export function Hint({ text, class: place }: { text: string; class: string }) {
  return <span class={`hint ${place}`}>{text}</span>;
}
