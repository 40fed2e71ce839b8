import { invokeFor } from "./transport";

export function getName(): Promise<string> {
  return invokeFor("string", "app.name");
}

export function getVersion(): Promise<string> {
  return invokeFor("string", "app.version");
}
