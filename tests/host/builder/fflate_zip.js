// fflate's streaming writer, as a browser or a Node.js program uses it: the Zip class, each file pushed
// in pieces through ZipDeflate (stored through ZipPassThrough for *.bin), the archive taken piece by
// piece as it comes out. Local headers carry bit 3 and no sizes, a signed data descriptor follows the
// data, and the central directory leaves bit 3 out.
//
//     node fflate_zip.js TARGET FOLDER      (fflate from tests/npm, or NODE_PATH)
const fs = require('fs');
const path = require('path');
let fflate;
try {
  fflate = require('fflate');
} catch (e) {
  fflate = require(path.join(__dirname, '..', '..', 'npm', 'node_modules', 'fflate'));
}

const [target, root] = process.argv.slice(2);
const stamp = new Date(2023, 5, 7, 8, 9, 10);
const pieces = [];
const zip = new fflate.Zip((err, data, final) => {
  if (err) throw err;
  pieces.push(Buffer.from(data));
  if (final) fs.writeFileSync(target, Buffer.concat(pieces));
});

function walk(folder, prefix) {
  for (const entry of fs.readdirSync(folder, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
    const name = prefix + entry.name;
    if (entry.isDirectory()) {
      walk(path.join(folder, entry.name), name + '/');
      continue;
    }
    const file = name.endsWith('.bin') ? new fflate.ZipPassThrough(name) : new fflate.ZipDeflate(name, { level: 6 });
    file.mtime = stamp;
    zip.add(file);
    const data = fs.readFileSync(path.join(folder, entry.name));
    const step = 4096;
    if (data.length === 0) file.push(new Uint8Array(0), true);
    for (let at = 0; at < data.length; at += step) file.push(data.subarray(at, at + step), at + step >= data.length);
  }
}

walk(root, '');
zip.end();
