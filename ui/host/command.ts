// Named commands of the host's command scope, run with their output pushed back
// line by line. Ids are chosen here, per page, so the handlers are in place
// before the host can push anything for the id.
import { type CommandPush, deliver, invoke, onPush } from "./transport";

export type CommandExit = { code: number | null; signal: number | null };

type LineHandler = (line: string) => void;

class OutputStream {
  private readonly handlers: LineHandler[] = [];

  on(_ev: "data", fn: LineHandler): void {
    this.handlers.push(fn);
  }

  emit(line: string): void {
    deliver(this.handlers, line);
  }
}

function exitOf(data: unknown): CommandExit {
  const given = (typeof data === "object" && data !== null ? data : {}) as Record<string, unknown>;
  const field = (value: unknown) => (typeof value === "number" ? value : null);
  return { code: field(given.code), signal: field(given.signal) };
}

export class Command {
  private static readonly running = new Map<number, Command>();
  private static nextId = 0;

  static {
    onPush("command", (message) => Command.route(message));
  }

  readonly stdout = new OutputStream();
  readonly stderr = new OutputStream();
  private readonly closeHandlers: ((exit: CommandExit) => void)[] = [];
  private readonly errorHandlers: ((err: string) => void)[] = [];

  private constructor(
    private readonly name: string,
    private readonly args: string[],
  ) {}

  static create(name: string, args: string[]): Command {
    return new Command(name, [...args]);
  }

  on(ev: "close", fn: (exit: CommandExit) => void): void;
  on(ev: "error", fn: (err: string) => void): void;
  on(ev: "close" | "error", fn: ((exit: CommandExit) => void) | ((err: string) => void)): void {
    if (ev === "close") this.closeHandlers.push(fn as (exit: CommandExit) => void);
    else this.errorHandlers.push(fn as (err: string) => void);
  }

  /** Settles once the host has started the command; rejects with its refusal text. */
  async spawn(): Promise<void> {
    const id = Command.nextId++;
    Command.running.set(id, this);
    try {
      await invoke("command.spawn", { id, name: this.name, args: this.args, sidecar: false });
    } catch (err) {
      Command.running.delete(id);
      throw err;
    }
  }

  private static route(message: CommandPush): void {
    const command = typeof message.id === "number" ? Command.running.get(message.id) : undefined;
    if (!command) return;
    switch (message.type) {
      case "stdout":
      case "stderr":
        if (typeof message.data === "string") command[message.type].emit(message.data);
        return;
      case "error":
        // An error ends the command in place of close.
        Command.running.delete(message.id);
        deliver(command.errorHandlers, String(message.data));
        return;
      case "close":
        // Every output line comes before close, so nothing more is expected for this id.
        Command.running.delete(message.id);
        deliver(command.closeHandlers, exitOf(message.data));
    }
  }
}
