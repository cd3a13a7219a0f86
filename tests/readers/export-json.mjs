// Prints one table of an Access file as read by mdb-reader, for the engine's corpus comparison:
// a JSON object {columns: [{name, type}], rows: [[value, ...], ...]} with values made comparable:
// null stays null, Buffers become lowercase hex, Dates ISO 8601 (UTC), bigints and numbers strings.
// Usage: node export-json.mjs FILE TABLE [PASSWORD_FILE]   (or "--tables FILE [PASSWORD_FILE]")
// Also: "--system-tables FILE" lists the system tables; "--columns FILE TABLE" prints the table's columns
// as mdb-reader describes them (type, size, fixed length, nullable, auto number, precision, scale);
// "--row-counts FILE" reads every table whole and prints {table: number of rows}.
import { readFileSync } from "node:fs";
import MDBReader from "mdb-reader";

function password(file) {
    if (!file) return undefined;
    const text = readFileSync(file, "utf8");
    const nl = text.indexOf("\n");
    let line = nl < 0 ? text : text.slice(0, nl);
    if (nl >= 0 && line.endsWith("\r")) line = line.slice(0, -1);
    return line;
}

function plain(value) {
    if (value === null || value === undefined) return null;
    if (Buffer.isBuffer(value)) return value.toString("hex");
    if (value instanceof Date) return value.toISOString();
    if (typeof value === "bigint" || typeof value === "number") return String(value);
    if (typeof value === "boolean" || typeof value === "string") return value;
    // Complex values (attachments, multi-value lists) come back as objects.
    return { complex: JSON.stringify(value, (k, v) => (Buffer.isBuffer(v) ? v.toString("hex") : typeof v === "bigint" ? String(v) : v)) };
}

const args = process.argv.slice(2);
if (args[0] === "--tables") {
    const reader = new MDBReader(readFileSync(args[1]), { password: password(args[2]) });
    process.stdout.write(JSON.stringify(reader.getTableNames()) + "\n");
} else if (args[0] === "--system-tables") {
    const reader = new MDBReader(readFileSync(args[1]));
    process.stdout.write(JSON.stringify(reader.getTableNames({ normalTables: false, systemTables: true })) + "\n");
} else if (args[0] === "--row-counts") {
    const reader = new MDBReader(readFileSync(args[1]));
    const counts = {};
    for (const name of reader.getTableNames()) counts[name] = reader.getTable(name).getData().length;
    process.stdout.write(JSON.stringify(counts) + "\n");
} else if (args[0] === "--columns") {
    const reader = new MDBReader(readFileSync(args[1]));
    process.stdout.write(JSON.stringify(reader.getTable(args[2]).getColumns()) + "\n");
} else {
    const [file, tableName, pwFile] = args;
    const reader = new MDBReader(readFileSync(file), { password: password(pwFile) });
    const table = reader.getTable(tableName);
    const columns = table.getColumns().map((c) => ({ name: c.name, type: c.type }));
    const rows = table.getData().map((row) => columns.map((c) => plain(row[c.name])));
    process.stdout.write(JSON.stringify({ columns, rows }) + "\n");
}
