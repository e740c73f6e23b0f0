import {inShell} from './bridge/transport.js';

// The frame of the interface; the views are built on the command client.
export default function App() {
  return (
    <main className="app-frame" data-shell={inShell() ? 'yes' : 'no'}>
      <h1>FernCrest</h1>
    </main>
  );
}
