#include "frame_mark.hpp"

#include <glib.h>

namespace lumabar::gtk {

std::string frame_mark_script() {
    if (!g_getenv(frame_mark_variable)) return {};
    // 33 px down (3 px into the box) and 36 px in from the window's top right: inside the box in
    // every state, clear of its rounded corners and of the artwork. A resize observer runs after
    // layout and before paint, so the colours change in the frame whose box they measure.
    return R"js(
(() => {
  if (window.__LUMABAR__.label !== "main") return;
  const code = (px) => {
    const v = Math.round(px * 4);
    return `rgb(${128 | (v >> 8)},${v & 255},165)`;
  };
  const start = () => {
    const box = document.querySelector('[data-view="widget"]');
    if (!box) return void setTimeout(start, 50);
    const mark = document.createElement("div");
    mark.style.cssText = "position:fixed;top:33px;right:36px;display:flex;z-index:2147483647;pointer-events:none";
    const [width, height] = [0, 1].map(() => {
      const part = document.createElement("div");
      part.style.cssText = "width:8px;height:4px";
      mark.append(part);
      return part;
    });
    document.body.append(mark);
    new ResizeObserver(() => {
      const rect = box.getBoundingClientRect();
      width.style.background = code(rect.width);
      height.style.background = code(rect.height);
    }).observe(box);
  };
  addEventListener("DOMContentLoaded", start);
})();
)js";
}

} // namespace lumabar::gtk
