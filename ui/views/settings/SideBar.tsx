import { iconClass, settingsTabs, type TabLabel } from "./tabs";
import "./SideBar.css";

type SideBarProps = { selected: TabLabel; onSelect: (label: TabLabel) => void };

export function SideBar({ selected, onSelect }: SideBarProps) {
  return (
    <div class="sideBar">
      {settingsTabs.map((tab) => (
        <div
          key={tab.label}
          class={tab.label === selected ? "tabIcon active" : "tabIcon"}
          role="tab"
          aria-label={tab.label}
          aria-selected={tab.label === selected}
          onClick={() => onSelect(tab.label)}
        >
          <i class={iconClass(tab.icon)} />
        </div>
      ))}
    </div>
  );
}
