import { render } from "preact";
import "virtual:icon-font.css";
import "./views/app.css";
import { AppRoot } from "./views/AppRoot";

render(<AppRoot />, document.getElementById("root")!);
