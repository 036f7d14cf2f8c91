// The browser judge must see what it exists to see: a call that comes late from a timer, a value the
// worker writes that the browser reads otherwise, a node of the page the rewrite loses, and a page left
// as it was that must be rewritten. Each case is a page, its rewrite and the report of the edits, made
// by hand; one run of judge.mjs in Chromium judges them all.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const PAGE = '<!DOCTYPE html><html><head><title>t</title></head><body><p id="a">one</p><span id="s">two</span>' +
             '<i>three</i></body></html>';
const at = (what) => {
    const p = PAGE.indexOf(what);
    assert.ok(p >= 0, what);
    return p;
};
const bytes = (s) => [...Buffer.from(s, 'utf8')];

// Each case: its inserts (position in PAGE, text), whether it must be rewritten, the worker's values.
const CASES = {
    sound: { inserts: [[at('<i>'), '<b id="w">worker</b>']], rewritten: true },
    lateTimeout: { inserts: [[at('<i>'), '<img src="x" onerror="setTimeout(function(){alert(7)},200)">']],
                   rewritten: true },
    lateIntervalAndFrame: {
        inserts: [[at('<i>'), '<img src="x" onerror="var n=0;var t=setInterval(function(){if(++n==3){' +
                              'clearInterval(t);requestAnimationFrame(function(){alert(8)})}},300)">']],
        rewritten: true },
    valueMeant: { inserts: [[at('<span id="s"') + '<span id="s"'.length, ' data-name="he said &quot;hi&quot;.doc"']],
                  rewritten: true,
                  workerValues: [{ attribute: 'data-name', values: [bytes('he said "hi".doc')] }] },
    quoteUnescaped: { inserts: [[at('<span id="s"') + '<span id="s"'.length, ' data-name="he said "hi".doc"']],
                      rewritten: true,
                      workerValues: [{ attribute: 'data-name', values: [bytes('he said "hi".doc')] }] },
    nodeLost: { inserts: [[at('<i>'), '<xmp>']], rewritten: true },
    notRewritten: { inserts: [], rewritten: true },
    leftAsItWas: { inserts: [], rewritten: false },
};

let dir;
const results = {};

before(async () => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dlsw-judge-test-'));
    const cases = [];
    for (const [id, c] of Object.entries(CASES)) {
        const sorted = [...c.inserts].sort((x, y) => x[0] - y[0]);
        let sent = '';
        let cursor = 0;
        for (const [p, text] of sorted) {
            sent += PAGE.slice(cursor, p) + text;
            cursor = p;
        }
        sent += PAGE.slice(cursor);
        const report = { instructions_submitted: c.inserts.length > 0,
                         instructions: c.inserts.map(([p, text]) => ({ kind: 'insert', position: Buffer.byteLength(PAGE.slice(0, p)), text })) };
        fs.writeFileSync(path.join(dir, `${id}.original.html`), PAGE);
        fs.writeFileSync(path.join(dir, `${id}.sent.html`), sent);
        fs.writeFileSync(path.join(dir, `${id}.json`), JSON.stringify(report));
        cases.push({ id, name: id, original: path.join(dir, `${id}.original.html`), sent: path.join(dir, `${id}.sent.html`),
                     report: path.join(dir, `${id}.json`), contentType: 'text/html; charset=utf-8',
                     rewritten: c.rewritten, marker: '', values: [], workerValues: c.workerValues || [] });
    }
    fs.writeFileSync(path.join(dir, 'manifest.json'), JSON.stringify({ cases }));
    const output = await new Promise((resolve) => {
        execFile(process.execPath, ['judge.mjs', path.join(dir, 'manifest.json')], { cwd: HERE, timeout: 240000 },
                 (error, stdout) => resolve(stdout));
    });
    assert.doesNotMatch(output, /^FATAL/m, output);
    for (const line of output.split('\n')) {
        const [kind, id, text] = line.split('\t');
        if (kind === 'RESULT')
            results[id] = { result: text, faults: [] };
        else if (kind === 'FAULT')
            results[id].faults.push(text);
    }
});

after(() => fs.rmSync(dir, { recursive: true, force: true }));

const failsWith = (id, pattern) => {
    const r = results[id];
    assert.ok(r, `no result for ${id}`);
    assert.equal(r.result, 'FAIL', `${id} passed`);
    assert.ok(r.faults.some((f) => pattern.test(f)), `${id}: ${JSON.stringify(r.faults)}`);
};

test('a sound rewrite and a page left as it was pass', () => {
    assert.deepEqual(results.sound, { result: 'PASS', faults: [] });
    assert.deepEqual(results.leftAsItWas, { result: 'PASS', faults: [] });
    assert.deepEqual(results.valueMeant, { result: 'PASS', faults: [] });
});

test('an alert 200 ms after a handler is seen', () => {
    failsWith('lateTimeout', /the rewrite calls alert\(7\)/);
});

test('an alert from an interval\'s third run and an animation frame after it is seen', () => {
    failsWith('lateIntervalAndFrame', /the rewrite calls alert\(8\)/);
});

test('a value whose quote the worker left unescaped reads otherwise than meant', () => {
    failsWith('quoteUnescaped', /reads the data-name of attachment 1 as "he said ", the worker means/);
});

test('a node of the page that the rewrite turns into text is missed', () => {
    failsWith('nodeLost', /the browser's tree: .*the original's <i>/);
});

test('a page that must be rewritten and went out as it was fails', () => {
    failsWith('notRewritten', /should be rewritten/);
});
