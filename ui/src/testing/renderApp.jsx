// Starting the App against a fake bridge, and settling its promises and timers in tests.
import {act, render} from '@testing-library/react';
import {afterEach, beforeEach, vi} from 'vitest';
import App from '../App.jsx';
import {renewPageClient} from '../client/commands.js';
import {installFakeBridge} from './fakeBridge.js';
import {NOW} from './fixtures.js';

// Lets every resolved answer run through its chain of awaits.
export async function settle() {
  await act(async () => {
    for (let turn = 0; turn < 25; turn += 1) {
      await Promise.resolve();
    }
  });
}

// Fake timers with the clock at `now` around every test of the calling file.
export function withFakeClock(now = NOW) {
  beforeEach(() => {
    vi.useFakeTimers({
      toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'],
    });
    vi.setSystemTime(now);
  });
  afterEach(() => {
    vi.useRealTimers();
  });
}

// Moves the fake clock on by `ms` (vi.useFakeTimers must be on) and settles.
export async function advance(ms) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
  await settle();
}

// Installs a fake bridge with `handlers` (or the handlers of `library`, which then announces its
// changes through the bridge), starts the page's command client afresh, renders the App and lets
// the first load finish.
export async function startApp({
  library = null,
  handlers = {},
  initialView,
  bridge = {},
  client = {},
} = {}) {
  const fake = installFakeBridge({...(library ? library.handlers : {}), ...handlers}, bridge);
  library?.attach(fake);
  renewPageClient(client);
  const view = render(<App initialView={initialView} />);
  await settle();
  return {fake, library, ...view};
}
