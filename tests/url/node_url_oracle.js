// Reads [[input, base-or-null], ...] from the JSON file argv[2] and writes, to the file argv[3],
// one entry per case: null when parsing fails, else
// [href, origin, protocol, username, password, host, port].
"use strict";
const fs = require("fs");

const cases = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const results = cases.map(([input, base]) => {
  try {
    const url = base === null ? new URL(input) : new URL(input, base);
    return [url.href, url.origin, url.protocol, url.username, url.password, url.host, url.port];
  } catch {
    return null;
  }
});
fs.writeFileSync(process.argv[3], JSON.stringify(results));
