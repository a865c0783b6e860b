// Prints tools/ocr-files/manifest.json as rows for shell scripts, one a line, fields separated by
// spaces ("-" for a field a row lacks):
//   files    name sha256 source path system stage
//   sources  key registry package version
import { readFileSync } from "node:fs";

const manifest = JSON.parse(readFileSync(new URL("./manifest.json", import.meta.url), "utf8"));
const field = (value) => (value === undefined || value === "" ? "-" : String(value));
const rows = {
  files: () =>
    manifest.files.map((f) => [f.name, f.sha256, f.source, f.path, f.system, f.stage]),
  sources: () =>
    Object.entries(manifest.sources).map(([key, s]) => [key, s.registry, s.package, s.version]),
};
const view = rows[process.argv[2]];
if (!view) {
  console.error(`usage: manifest-rows.mjs ${Object.keys(rows).join("|")}`);
  process.exit(2);
}
for (const row of view()) console.log(row.map(field).join(" "));
