// Placeholder page for builds without the web user interface: shows which
// window it runs in and that the bridge answers.
const app = document.getElementById('app');
const ipc = window.__ORVANE_IPC__;
const line = (text) => {
  const p = document.createElement('p');
  p.textContent = text;
  app.appendChild(p);
};
line('Orvane');
if (ipc) {
  line('window: ' + ipc.label);
  ipc.invoke('plugin:app|version').then((v) => line('version: ' + v), (e) => line('error: ' + e));
}
import('./window-stub0001.js').then((m) => m.describe(line));
