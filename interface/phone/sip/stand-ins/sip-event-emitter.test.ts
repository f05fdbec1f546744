import { EventEmitter as NodeEmitter } from 'events';
import { describe, expect, it } from 'vitest';
import { EventEmitter as SipEmitter } from './sip-event-emitter.cjs';

type Emitter = typeof NodeEmitter;
type Log = unknown[];

/** The names of the listeners `name` has, so two runs' lists compare. */
function named(emitter: NodeEmitter, name: string): string[] {
  return emitter.listeners(name).map((listener) => listener.name);
}

/** What a thrown error shows, without the wording of the package's own argument checks. */
function thrown(run: () => unknown): unknown[] {
  try {
    return ['returned', run()];
  } catch (error) {
    return error instanceof TypeError ? ['TypeError'] : ['threw', error, (error as { context?: unknown }).context];
  }
}

// Each case drives an emitter the way the SIP library and the phone do and logs what the listeners saw; the stand-in
// must log exactly what the package does.
const cases: [string, (Emitter: Emitter, log: Log) => void][] = [
  [
    'listeners run in the order added, with the arguments and the emitter as this; emit says whether any listened',
    (Emitter, log) => {
      const emitter = new Emitter();
      emitter.on('a', function (this: unknown, ...args: unknown[]) {
        log.push(['first', this === emitter, ...args]);
      });
      emitter.on('a', (...args: unknown[]) => log.push(['second', ...args]));
      emitter.on('b', () => log.push('b'));
      log.push(emitter.emit('a', 1, 'two'), emitter.emit('a'), emitter.emit('c', 3));
    },
  ],
  [
    'a once listener runs once and is off before it runs, so an emit from inside it misses it',
    (Emitter, log) => {
      const emitter = new Emitter();
      emitter.once('a', function (this: unknown, value: unknown) {
        log.push(['once', value, this === emitter, emitter.listeners('a').length]);
        emitter.emit('a', 'inner');
      });
      emitter.on('a', (value: unknown) => log.push(['on', value]));
      log.push(emitter.emit('a', 'outer'), emitter.emit('a', 'again'), emitter.listeners('a').length);
    },
  ],
  [
    'a once listener runs once even when an emit from an earlier listener reaches it first',
    (Emitter, log) => {
      const emitter = new Emitter();
      let depth = 0;
      emitter.on('a', (value: unknown) => {
        log.push(['on', value]);
        if (depth++ === 0) emitter.emit('a', 'inner');
      });
      emitter.once('a', (value: unknown) => log.push(['once', value]));
      emitter.emit('a', 'outer');
    },
  ],
  [
    'an emit calls the listeners it began with: one taken off or added meanwhile counts from the next emit',
    (Emitter, log) => {
      const emitter = new Emitter();
      const later = () => log.push('later');
      const added = () => log.push('added');
      emitter.on('a', () => {
        log.push('first');
        emitter.removeListener('a', later);
        emitter.on('a', added);
      });
      emitter.on('a', later);
      emitter.emit('a');
      log.push('--');
      emitter.emit('a');
      log.push(emitter.listeners('a').length);
    },
  ],
  [
    'removing takes the last of a listener added twice, a once listener by its own function, and nothing unknown',
    (Emitter, log) => {
      const emitter = new Emitter();
      const twice = () => log.push('twice');
      const between = () => log.push('between');
      const onceOnly = () => log.push('once');
      emitter.on('a', twice).on('a', between).on('a', twice).once('a', onceOnly);
      log.push(emitter.removeListener('a', twice) === emitter, named(emitter, 'a'));
      log.push(emitter.off('a', onceOnly) === emitter, named(emitter, 'a'));
      emitter.removeListener('a', () => undefined).removeListener('none', twice);
      emitter.emit('a');
      emitter.off('a', twice).off('a', between);
      log.push(named(emitter, 'a'), emitter.emit('a'));
    },
  ],
  [
    'the listed listeners are a copy and show a once listener as given',
    (Emitter, log) => {
      const emitter = new Emitter();
      const given = () => log.push('given');
      emitter.once('a', given);
      const listed = emitter.listeners('a');
      listed.push(() => log.push('pushed'));
      log.push(listed[0] === given, emitter.listeners('a').length, emitter.listeners('none'));
      emitter.emit('a');
    },
  ],
  [
    "an 'error' without a listener is thrown, with one it is an event",
    (Emitter, log) => {
      const emitter = new Emitter();
      const error = new Error('lost');
      log.push(thrown(() => emitter.emit('error', error)));
      log.push(thrown(() => emitter.emit('error', { message: 'plain' })));
      log.push(thrown(() => emitter.emit('error')));
      emitter.on('error', (seen: unknown) => log.push(['heard', seen === error]));
      log.push(thrown(() => emitter.emit('error', error)));
    },
  ],
  [
    'a listener that is not a function is refused',
    (Emitter, log) => {
      const emitter = new Emitter();
      const wrong = 'not a function' as unknown as () => void;
      log.push(thrown(() => emitter.on('a', wrong)), thrown(() => emitter.once('a', wrong)));
      log.push(thrown(() => emitter.removeListener('a', wrong)), emitter.listeners('a'));
    },
  ],
  [
    'a class built on the emitter emits from its constructor and methods',
    (Emitter, log) => {
      class Session extends Emitter {
        constructor() {
          super();
          this.on('ended', (cause: unknown) => log.push(['ended', cause]));
        }

        end() {
          return this.emit('ended', 'bye');
        }
      }
      log.push(new Session().end());
    },
  ],
];

describe('the event emitter the SIP library is built with', () => {
  it.each(cases)('%s', (_, drive) => {
    const expected: Log = [];
    drive(NodeEmitter, expected);
    const actual: Log = [];
    drive(SipEmitter as unknown as Emitter, actual);
    expect(expected.length).toBeGreaterThan(1);
    expect(actual).toEqual(expected);
  });
});
