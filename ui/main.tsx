import { render } from "preact";
import "remixicon/fonts/remixicon.css";

function Skeleton() {
  const label = (window as unknown as { __LUMABAR__?: { label?: string } }).__LUMABAR__?.label ?? "";
  return <p>{label}</p>;
}

render(<Skeleton />, document.getElementById("root")!);
