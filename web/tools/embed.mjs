// Writes the .wasm's bytes as a JS module, so that the package and the page
// carry them inside and load nothing at run time.
import { readFileSync, writeFileSync } from 'node:fs';

const [wasm, out] = process.argv.slice(2);
if (!wasm || !out) {
    console.error('usage: embed.mjs CORE.wasm OUT.js');
    process.exit(2);
}
const bytes = readFileSync(wasm);
writeFileSync(out, `// ${bytes.length} bytes of WebAssembly, in base64.\n` +
    `export default '${bytes.toString('base64')}';\n`);
