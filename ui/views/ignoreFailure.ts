/** For host calls and polls whose failure changes nothing on screen: the next one tries again. */
export function ignoreFailure(): void {}
