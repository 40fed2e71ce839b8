import { defineConfig } from "vite";
import preact from "@preact/preset-vite";
import { iconFont } from "./iconFont/plugin";
import { settingsTabs } from "./views/settings/tabs";

// Names carry a short content hash, e.g. assets/index.b2eb1d09.js.
export default defineConfig({
  plugins: [preact(), iconFont(settingsTabs.map((tab) => tab.icon))],
  base: "/",
  build: {
    target: "es2022",
    assetsInlineLimit: 0,
    modulePreload: false,
    rollupOptions: {
      output: {
        entryFileNames: "assets/[name].[hash:8].js",
        chunkFileNames: "assets/[name].[hash:8].js",
        assetFileNames: "assets/[name].[hash:8][extname]",
        hashCharacters: "hex",
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["**/*.test.ts", "**/*.test.tsx"],
    exclude: ["node_modules/**", "dist/**"],
  },
});
