// The TypeScript declarations, as a user's strict compiler reads them.
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { test } from 'node:test';

import { webDir } from '../support/native.mjs';

test('tepsal.d.ts types what the package takes and gives', { timeout: 60000 }, () => {
    const tsc = createRequire(import.meta.url).resolve('typescript/bin/tsc');
    // Throws, with the compiler's messages, on any error or unused @ts-expect-error.
    execFileSync(process.execPath, [tsc, '--noEmit', '--strict', '--target', 'es2022',
                                    '--module', 'nodenext', '--moduleResolution', 'nodenext',
                                    '--lib', 'es2022,dom',
                                    join(webDir, 'test', 'types', 'usage.ts')],
                 { cwd: webDir, encoding: 'utf8', stdio: 'pipe' });
});
