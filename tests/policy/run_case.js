// Runs one case of a page script's node test by name: "ok <case>" and status 0 when it passes,
// status 1 with the failure when it fails, status 2 for a name that is not a case.
"use strict";

module.exports = (cases, caseName) => {
  (async () => {
    const test = cases[caseName];
    if (!test) {
      console.error(`unknown case ${caseName}; cases: ${Object.keys(cases).join(", ")}`);
      process.exit(2);
    }
    await test();
    console.log(`ok ${caseName}`);
  })().catch((error) => {
    console.error(error);
    process.exit(1);
  });
};
