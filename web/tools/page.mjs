// Builds the page as one file: the module and its .wasm (both from DIST), the
// package and the page's own script inline, so that it opens from file:// as
// from any server.
// The Content-Security-Policy allows exactly that script and style.
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = join(dirname(fileURLToPath(import.meta.url)), '..');
const read = (path) => readFileSync(join(web, path), 'utf8');
const [dist, out] = process.argv.slice(2);
if (!dist || !out) {
    console.error('usage: page.mjs DIST OUT.html');
    process.exit(2);
}
const readBuilt = (name) => readFileSync(join(dist, name), 'utf8');

// Replaces text that must be there exactly once; anything else means the
// sources changed shape and the page would break.
function once(text, from, to, what) {
    const count = text.split(from).length - 1;
    if (count !== 1) throw new Error(`${what}: found ${count} times: ${from}`);
    return text.replace(from, () => to);
}

let core = readBuilt('core.mjs');
core = once(core, 'export default createCore;', '', 'dist/core.mjs');
let wasm = readBuilt('wasm.js');
wasm = once(wasm, 'export default ', 'const wasmBase64 = ', 'dist/wasm.js');
let lib = read('tepsal.js');
lib = once(lib, "import createCore from './dist/core.mjs';\n", '', 'tepsal.js');
lib = once(lib, "import wasmBase64 from './dist/wasm.js';\n", '', 'tepsal.js');
lib = lib.replace(/^export (const|function|class) /gm, '$1 ');
if (/^(import|export)\b/m.test(lib)) throw new Error('tepsal.js: an import or export is left');
let page = read('page/page.js');
const imports = page.match(/^import \{[^}]*\} from '\.\.\/tepsal\.js';\n/gm) ?? [];
if (imports.length !== 1) throw new Error('page.js: expected one import of ../tepsal.js');
page = once(page, imports[0], '', 'page.js');

// The page's names in a block of their own, apart from the package's.
const script = `\n${core}\n${wasm}\n${lib}\n{\n${page}}\n`;
const style = `\n${read('page/page.css')}`;
const hash = (text) => `'sha256-${createHash('sha256').update(text).digest('base64')}'`;
const csp = [
    "default-src 'none'",
    `script-src ${hash(script)} 'wasm-unsafe-eval'`,
    `style-src ${hash(style)}`,
    "base-uri 'none'",
    "form-action 'none'",
].join('; ');

let html = read('page/page.html');
html = once(html, '@CSP@', csp, 'page.html');
html = once(html, '@STYLE@', style, 'page.html');
html = once(html, '@SCRIPT@', script, 'page.html');
if (script.includes('</script')) throw new Error('the script holds </script');
writeFileSync(out, html);
