// Node's URL on the inputs of bench/url_inputs.txt: nanoseconds per `new URL(s).href`, the
// median of several rounds, one "name ns" line per input.
import { readFileSync } from 'node:fs';

const file = new URL('./url_inputs.txt', import.meta.url);
const inputs = readFileSync(file, 'utf8')
  .split('\n')
  .filter((line) => line && !line.startsWith('#'))
  .map((line) => {
    const space = line.indexOf(' ');
    return [line.slice(0, space), line.slice(space + 1)];
  });

const iterations = 200_000;
const rounds = 7;
let sink = 0;
for (const [name, url] of inputs) {
  const times = [];
  for (let round = 0; round < rounds; ++round) {
    const start = process.hrtime.bigint();
    for (let i = 0; i < iterations; ++i) sink += new URL(url).href.length;
    times.push(Number(process.hrtime.bigint() - start) / iterations);
  }
  times.sort((a, b) => a - b);
  console.log(`${name} ${times[rounds >> 1].toFixed(1)}`);
}
if (sink === 0) console.log('unreachable');
