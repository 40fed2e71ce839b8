import { moveWindow } from "../../host/positioner";
import { hide, startDragging } from "../../host/window";
import "./TopBar.css";

/** The window's own controls; the bar's bare surface drags the window. */
export function TopBar() {
  const onMouseDown = (event: MouseEvent) => {
    // Only the bar itself: a press on a dot or on the row between them is no drag.
    if (event.button !== 0 || event.target !== event.currentTarget) return;
    startDragging().catch(console.error);
  };

  return (
    <div class="topBar" onMouseDown={onMouseDown}>
      <div class="dots">
        <button type="button" class="dot red" aria-label="Hide" onClick={() => hide().catch(console.error)} />
        <button
          type="button"
          class="dot yellow"
          aria-label="Centre"
          onClick={() => moveWindow("Center").catch(console.error)}
        />
        <button type="button" class="dot green" aria-label="Nothing" />
      </div>
    </div>
  );
}
