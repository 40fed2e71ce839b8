// Runs one named command and turns its events into a single outcome.

import type { CommandExit } from "../host/command";

export type { CommandExit };

// The part of the host's command runner that the player needs.
export interface CommandHandle {
  readonly stdout: { on(ev: "data", fn: (line: string) => void): void };
  readonly stderr: { on(ev: "data", fn: (line: string) => void): void };
  on(ev: "close", fn: (exit: CommandExit) => void): void;
  on(ev: "error", fn: (err: string) => void): void;
  spawn(): Promise<void>;
}

export type CommandFactory = (name: string, args: string[]) => CommandHandle;

export type CommandName = "get-track" | "get-timestamp" | "play";

export type ScriptHandling<T> = {
  // The first output line settles the run.
  line(line: string): T;
  // An exit code of 0 with no line before it.
  silent(): T;
  // Message for any other ending of the command.
  failure?(exit: CommandExit): string;
  // Runs once when the command ends (close, error or failed start), settled or not.
  ended?(ok: boolean): void;
};

export function exitFailure(exit: CommandExit): string {
  return "Command execution failed with code " + exitCodeText(exit);
}

// A command ended by a signal has no exit code; name the signal instead.
function exitCodeText(exit: CommandExit): string {
  if (exit.code !== null) return String(exit.code);
  return exit.signal !== null ? "signal " + exit.signal : "unknown";
}

/** A script that ended with an error; its error output says why. */
export class ScriptFailure extends Error {
  constructor(
    message: string,
    readonly errorLines: readonly string[],
  ) {
    super(message);
  }
}

function asError(cause: unknown): Error {
  return cause instanceof Error ? cause : new Error(String(cause));
}

export function runScript<T>(
  create: CommandFactory,
  name: CommandName,
  script: string,
  how: ScriptHandling<T>,
): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    let settled = false;
    let ended = false;
    const errorLines: string[] = [];

    const settle = (produce: () => T) => {
      if (settled) return;
      settled = true;
      try {
        resolve(produce());
      } catch (cause) {
        reject(asError(cause));
      }
    };
    // Only the first ending counts: a late second event must not clear
    // a busy flag that a newer run has taken since.
    const end = (ok: boolean): boolean => {
      if (ended) return false;
      ended = true;
      how.ended?.(ok);
      return true;
    };
    const fail = (cause: unknown) => {
      if (!end(false)) return;
      settle(() => {
        throw asError(cause);
      });
    };
    const close = (exit: CommandExit) => {
      const ok = exit.code === 0;
      if (!end(ok)) return;
      settle(() => {
        if (ok) return how.silent();
        throw new ScriptFailure((how.failure ?? exitFailure)(exit), errorLines);
      });
    };

    try {
      const command = create(name, ["-e", script]);
      command.stdout.on("data", (line) => settle(() => how.line(line)));
      command.stderr.on("data", (line) => void errorLines.push(line));
      command.on("close", close);
      command.on("error", fail);
      command.spawn().catch(fail);
    } catch (cause) {
      fail(cause);
    }
  });
}
