// The same rows written by the JavaScript library's BIFF2 writer, for the
// comparison printed by run-export-bench.sh. Usage: node export_sheetjs.mjs rows.json runs
import { createRequire } from "module";
import { readFileSync, mkdtempSync, rmSync } from "fs";
import { tmpdir } from "os";
import { join } from "path";

const require = createRequire(import.meta.url);
const XLSX = require("./node_modules/xlsx");

const [rowsPath, runsText] = process.argv.slice(2);
const runs = Math.max(1, parseInt(runsText || "15", 10));
const texts = JSON.parse(readFileSync(rowsPath, "utf8"));
// Title row as texts; data rows: the date/time text, then the readouts as numbers.
const rows = [texts[0], ...texts.slice(1).map((r) => [r[0], ...r.slice(1).map(Number)])];

const dir = mkdtempSync(join(tmpdir(), "sheetjs-"));
const path = join(dir, "sheetjs.xls");
const times = [];
for (let run = 0; run <= runs; ++run) {
    const t0 = process.hrtime.bigint();
    const book = XLSX.utils.book_new();
    XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet(rows), "Sheet1");
    XLSX.writeFile(book, path, { bookType: "biff2" });
    const ms = Number(process.hrtime.bigint() - t0) / 1e6;
    if (run > 0) times.push(ms); // the first run warms up the JIT
}
rmSync(dir, { recursive: true, force: true });
times.sort((a, b) => a - b);
const n = times.length;
const median = n % 2 ? times[(n - 1) / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
console.log(`sheetjs_ms=${median.toFixed(3)}`);
