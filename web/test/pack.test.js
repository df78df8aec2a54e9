// `npm pack` gives a tarball that a fresh project installs (offline: the package has no
// dependencies) and uses through its package name.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const PACKAGE = fileURLToPath(new URL('..', import.meta.url));
const work = mkdtempSync(join(tmpdir(), 'pelvar-pack-'));
after(() => rmSync(work, { recursive: true, force: true }));

const npm = (args, cwd) => execFileSync('npm', args, { cwd, encoding: 'utf8', env: { ...process.env, npm_config_update_notifier: 'false' } });

test('the packed package installs into a fresh project and denoises there', () => {
    const [packed] = JSON.parse(npm(['pack', '--json', '--pack-destination', work], PACKAGE));
    const files = packed.files.map((f) => f.path).sort();
    assert.deepEqual(files, [
        'dist/pelvar.wasm',
        'package.json',
        'src/denoise-core.js',
        'src/engine.js',
        'src/index.d.ts',
        'src/index.js',
        'src/worker.js',
        'src/worklet.js',
    ]);

    const project = join(work, 'app');
    execFileSync('mkdir', ['-p', project]);
    writeFileSync(join(project, 'package.json'), JSON.stringify({ name: 'app', private: true, type: 'module' }));
    npm(['install', '--offline', '--no-audit', '--no-fund', join(work, packed.filename)], project);
    writeFileSync(
        join(project, 'use.js'),
        `import { denoise, MODES } from 'pelvar';
const input = Float32Array.from({ length: 44100 }, (_, i) => 0.2 * Math.sin(i / 7));
const [out] = await denoise([input], 44100, { strength: 0.4, mode: MODES[1] });
console.log(JSON.stringify({ length: out.length, finite: out.every(Number.isFinite) }));
`,
    );
    const result = JSON.parse(execFileSync(process.execPath, ['use.js'], { cwd: project, encoding: 'utf8' }));
    assert.deepEqual(result, { length: 44100, finite: true });
});
