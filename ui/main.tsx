import { render } from "preact";
import "remixicon/fonts/remixicon.css";
import "./views/app.css";
import { AppRoot } from "./views/AppRoot";

render(<AppRoot />, document.getElementById("root")!);
