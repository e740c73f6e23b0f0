// Sample library contents for looking at the views during development.
import {createSampleLibrary} from '../src/testing/sampleLibrary.js';

const HOUR = 60 * 60 * 1000;

function file(id, name, folder, hoursAgo, size, extra = {}) {
  return {
    id, kind: 'file', name, location: `${folder}/${name}`, status: 'available',
    modified_at: Date.now() - hoursAgo * HOUR, size, favorite: false, ...extra,
  };
}

function link(id, name, url, hoursAgo, extra = {}) {
  return {id, kind: 'web', name, location: url, status: 'available',
    modified_at: Date.now() - hoursAgo * HOUR, size: 0, favorite: false, ...extra};
}

const DOCS = '/home/lin/Documents';
const DESIGN = '/home/lin/Documents/设计资料/2024 春季发布';

export const SAMPLE_RESOURCES = [
  file('r01', '客户 A 合作方案 v3.docx', `${DOCS}/客户 A`, 0.5, 482133, {favorite: true, opened_at: Date.now() - HOUR}),
  file('r02', 'Quarterly report Q2.xlsx', `${DOCS}/Reports`, 3, 1904233),
  file('r03', '发布会主视觉.png', DESIGN, 20, 5342113, {favorite: true}),
  link('r04', 'Design tokens — team wiki', 'https://wiki.example.com/design/tokens', 26, {opened_at: Date.now() - 2 * HOUR}),
  file('r05', 'Roadmap 2024.pptx', `${DOCS}/Planning`, 50, 8812333),
  file('r06', '合同扫描件.pdf', `${DOCS}/客户 A/合同`, 72, 2621440, {status: 'missing'}),
  file('r07', 'Interview notes.md', `${DOCS}/Research`, 90, 12800, {status: 'identity_unconfirmed'}),
  file('r08', 'old-budget.csv', '/media/usb/Finance', 120, 3300, {status: 'permission_denied'}),
  link('r09', '竞品分析 · 行业报告', 'https://research.example.cn/reports/2024/competitors', 130),
  file('r10', 'Launch teaser.mp4', DESIGN, 200, 73400320),
  file('r11', 'A very long file name that keeps going to show how the list handles overflow in narrow windows.docx',
      `${DOCS}/Archive/Projects/2023/Very long folder names are common too`, 300, 40960),
];

export const SAMPLE_WORKSPACES = [
  {id: 'w1', name: '客户 A · 合作项目', members: ['r01', 'r06', 'r04', 'r09']},
  {id: 'w2', name: 'Quarterly review', members: ['r02', 'r05', 'r01']},
  {id: 'w3', name: '春季发布', members: ['r03', 'r10', 'r01', 'r11']},
  {id: 'w4', name: 'Reading list', members: ['r04']},
];

function location(id, path, extra = {}) {
  return {id, path, active: true, paused: false, location_status: 'available', scan_state: 'completed',
    scanned: 1284, failures: 0, exclusions: [], ...extra};
}

// The scenarios of the harness, by name.
export const SCENARIOS = {
  sample: () => createSampleLibrary({
    resources: SAMPLE_RESOURCES,
    workspaces: SAMPLE_WORKSPACES,
    roots: [location('root1', DOCS)],
    fileGrants: [SAMPLE_RESOURCES[1]],
  }),
  empty: () => createSampleLibrary(),
  scanning: () => createSampleLibrary({
    resources: SAMPLE_RESOURCES.slice(0, 3),
    roots: [location('root1', DOCS, {scan_state: 'running', scanned: 312})],
  }),
  big: () => createSampleLibrary({
    workspaces: SAMPLE_WORKSPACES.map((workspace) => ({...workspace, members: []})),
    roots: [location('root1', '/home/lin/Archive')],
    virtualCount: 1000000,
  }),
};
