export const greeting = "héllo \"quoted\"";
