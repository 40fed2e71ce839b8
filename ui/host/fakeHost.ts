// A stand-in for the host behind the transport, for page tests: it records each
// request, answers from per-command responders and pushes messages into the page.
import type { PlayerRecord } from "./player";
import { defaultPrefs, type Prefs } from "./prefs";
import { dispatchPush, setTransport, type PushMessage } from "./transport";

/** The host's record while no player is there: every read would fail. */
export const noPlayer: PlayerRecord = {
  track: null,
  artwork: null,
  position: null,
  at: 0,
  rate: 0,
  duration: null,
  player: "",
  running: false,
};

export type HostRequest = { cmd: string; args?: Record<string, unknown> };
/** Gives the value to answer with; throwing refuses the request with the thrown text. */
export type Responder = (args: Record<string, unknown> | undefined) => unknown;

/**
 * What a named command does: prints a line (or none), an error line (or none), and ends with
 * an exit code (0 unless given).
 */
export type CommandOutcome = { line?: string; errorLine?: string; code?: number };
export type CommandPlayer = (name: string, args: string[]) => CommandOutcome;

export class FakeHost {
  readonly requests: HostRequest[] = [];
  private readonly responders = new Map<string, Responder>();

  constructor() {
    setTransport(async (message) => {
      const request = JSON.parse(message) as HostRequest;
      this.requests.push(request);
      const responder = this.responders.get(request.cmd);
      try {
        return JSON.stringify((await responder?.(request.args)) ?? null);
      } catch (err) {
        throw err instanceof Error ? err.message : String(err);
      }
    });
    this.player(noPlayer);
    this.prefs(defaultPrefs);
  }

  /**
   * Keeps preferences as the host does: prefs.get answers them, prefs.set changes one and
   * pushes the result to the page before it answers.
   */
  prefs(start: Prefs): this {
    let current = { ...start };
    this.respond("prefs.get", () => current);
    return this.respond("prefs.set", (args) => {
      current = { ...current, [String(args?.key)]: args?.value };
      this.push({ kind: "prefs", prefs: current });
      return current;
    });
  }

  /** The record player.watch answers with; later ones arrive with pushPlayer. */
  player(record: PlayerRecord): this {
    return this.answer("player.watch", record);
  }

  /** Pushes a changed record, as the host does when the player announces a change. */
  pushPlayer(record: PlayerRecord): void {
    this.push({ kind: "player", record });
  }

  answer(cmd: string, value: unknown): this {
    return this.respond(cmd, () => value);
  }

  respond(cmd: string, responder: Responder): this {
    this.responders.set(cmd, responder);
    return this;
  }

  refuse(cmd: string, text: string): this {
    return this.respond(cmd, () => {
      throw new Error(text);
    });
  }

  /** Serves fs.readTextFile and fs.writeTextFile from an in-memory folder. */
  files(folder: Map<string, string>): this {
    this.respond("fs.readTextFile", (args) => {
      const text = folder.get(String(args?.path));
      if (text === undefined) throw new Error("No such file or directory");
      return text;
    });
    return this.respond("fs.writeTextFile", (args) => {
      folder.set(String(args?.path), String(args?.contents));
    });
  }

  /** Runs every command.spawn through play, pushing its output and end after the reply. */
  commands(play: CommandPlayer): this {
    return this.respond("command.spawn", (args) => {
      const id = Number(args?.id);
      const outcome = play(String(args?.name), (args?.args as string[]) ?? []);
      queueMicrotask(() => {
        if (outcome.line !== undefined) this.push({ kind: "command", id, type: "stdout", data: outcome.line });
        if (outcome.errorLine !== undefined)
          this.push({ kind: "command", id, type: "stderr", data: outcome.errorLine });
        this.push({ kind: "command", id, type: "close", data: { code: outcome.code ?? 0, signal: null } });
      });
      return null;
    });
  }

  sent(cmd: string): HostRequest["args"][] {
    return this.requests.filter((r) => r.cmd === cmd).map((r) => r.args);
  }

  push(message: PushMessage): void {
    dispatchPush(message);
  }

  uninstall(): void {
    setTransport();
  }
}
