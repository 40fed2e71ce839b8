// Wires the bridge to the host's command runner.

import { Command } from "../host/command";
import { PlayerBridge } from "./bridge";
import type { CommandFactory } from "./run";

export { PlayerBridge } from "./bridge";
export type { NowPlaying, PlayerTimestamp } from "./parse";
export type { PlaybackWord } from "./scripts";
export type { CommandFactory } from "./run";
export { followPlayer, timestampAt } from "./follow";
export type { PlayerRecord } from "./follow";

const hostCommand: CommandFactory = (name, args) => Command.create(name, args);

export function createPlayerBridge(create: CommandFactory = hostCommand): PlayerBridge {
  return new PlayerBridge(create);
}
