// A command runner for tests: records what would run and lets the test
// play the command's events.

import type { CommandExit, CommandHandle } from "./run";

export class FakeCommand implements CommandHandle {
  spawned = false;
  private readonly lineHandlers: ((line: string) => void)[] = [];
  private readonly errorLineHandlers: ((line: string) => void)[] = [];
  private readonly closeHandlers: ((exit: CommandExit) => void)[] = [];
  private readonly errorHandlers: ((err: string) => void)[] = [];

  constructor(
    readonly name: string,
    readonly args: string[],
    private readonly startFailure: string | null,
  ) {}

  readonly stdout = {
    on: (_ev: "data", fn: (line: string) => void) => {
      this.lineHandlers.push(fn);
    },
  };

  readonly stderr = {
    on: (_ev: "data", fn: (line: string) => void) => {
      this.errorLineHandlers.push(fn);
    },
  };

  on(ev: "close", fn: (exit: CommandExit) => void): void;
  on(ev: "error", fn: (err: string) => void): void;
  on(ev: "close" | "error", fn: ((exit: CommandExit) => void) | ((err: string) => void)): void {
    if (ev === "close") this.closeHandlers.push(fn as (exit: CommandExit) => void);
    else this.errorHandlers.push(fn as (err: string) => void);
  }

  spawn(): Promise<void> {
    if (this.startFailure !== null) return Promise.reject(new Error(this.startFailure));
    this.spawned = true;
    return Promise.resolve();
  }

  print(line: string): void {
    this.mustRun();
    this.lineHandlers.forEach((fn) => fn(line));
  }

  printError(line: string): void {
    this.mustRun();
    this.errorLineHandlers.forEach((fn) => fn(line));
  }

  exit(code: number | null, signal: number | null = null): void {
    this.mustRun();
    this.closeHandlers.forEach((fn) => fn({ code, signal }));
  }

  fail(err: string): void {
    this.mustRun();
    this.errorHandlers.forEach((fn) => fn(err));
  }

  private mustRun(): void {
    if (!this.spawned) throw new Error("event from a command that was never started");
  }
}

export class FakeRunner {
  readonly commands: FakeCommand[] = [];
  // When set, every start is refused with this text.
  startFailure: string | null = null;

  readonly create = (name: string, args: string[]): FakeCommand => {
    const command = new FakeCommand(name, args, this.startFailure);
    this.commands.push(command);
    return command;
  };

  get last(): FakeCommand {
    const command = this.commands.at(-1);
    if (!command) throw new Error("no command was created");
    return command;
  }
}
