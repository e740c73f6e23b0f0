// Sample library contents for looking at the views during development.
import {createSampleLibrary} from '../src/testing/sampleLibrary.js';

const HOUR = 60 * 60 * 1000;

function file(id, name, folder, hoursAgo, size, extra = {}) {
  return {
    id,
    kind: 'file',
    name,
    location: `${folder}/${name}`,
    status: 'available',
    modified_at: Date.now() - hoursAgo * HOUR,
    size,
    favorite: false,
    ...extra,
  };
}

function link(id, name, url, hoursAgo, extra = {}) {
  return {
    id,
    kind: 'web',
    name,
    location: url,
    status: 'available',
    modified_at: Date.now() - hoursAgo * HOUR,
    size: 0,
    favorite: false,
    ...extra,
  };
}

const DOCS = '/home/lin/Documents';
const DESIGN = '/home/lin/Documents/设计资料/2024 春季发布';

export const SAMPLE_RESOURCES = [
  file('r01', '客户 A 合作方案 v3.docx', `${DOCS}/客户 A`, 0.5, 482133, {
    favorite: true,
    opened_at: Date.now() - HOUR,
  }),
  file('r02', 'Quarterly report Q2.xlsx', `${DOCS}/Reports`, 3, 1904233),
  file('r03', '发布会主视觉.png', DESIGN, 20, 5342113, {favorite: true}),
  link('r04', 'Design tokens — team wiki', 'https://wiki.example.com/design/tokens', 26, {
    opened_at: Date.now() - 2 * HOUR,
  }),
  file('r05', 'Roadmap 2024.pptx', `${DOCS}/Planning`, 50, 8812333),
  file('r06', '合同扫描件.pdf', `${DOCS}/客户 A/合同`, 72, 2621440, {status: 'missing'}),
  file('r07', 'Interview notes.md', `${DOCS}/Research`, 90, 12800, {
    status: 'identity_unconfirmed',
  }),
  file('r08', 'old-budget.csv', '/media/usb/Finance', 120, 3300, {status: 'permission_denied'}),
  link('r09', '竞品分析 · 行业报告', 'https://research.example.cn/reports/2024/competitors', 130),
  file('r10', 'Launch teaser.mp4', DESIGN, 200, 73400320),
  file(
    'r11',
    'A very long file name that keeps going to show how the list handles overflow in narrow windows.docx',
    `${DOCS}/Archive/Projects/2023/Very long folder names are common too`,
    300,
    40960,
  ),
];

export const SAMPLE_WORKSPACES = [
  {id: 'w1', name: '客户 A · 合作项目', members: ['r01', 'r06', 'r04', 'r09']},
  {id: 'w2', name: 'Quarterly review', members: ['r02', 'r05', 'r01']},
  {id: 'w3', name: '春季发布', members: ['r03', 'r10', 'r01', 'r11']},
  {id: 'w4', name: 'Reading list', members: ['r04']},
];

function location(id, path, extra = {}) {
  return {
    id,
    path,
    active: true,
    paused: false,
    location_status: 'available',
    scan_state: 'completed',
    scanned: 1284,
    failures: 0,
    exclusions: [],
    ...extra,
  };
}

// Activities over the last weeks: the time of day and the kind vary with the index.
function activities() {
  const kinds = [
    'file_modified',
    'file_discovered',
    'opened',
    'linked',
    'file_modified',
    'web_saved',
    'workspace_created',
    'relinked',
  ];
  const resources = ['r01', 'r02', 'r03', 'r05', 'r07', 'r04', null, 'r06'];
  const now = new Date();
  const records = [];
  for (let index = 0; index < 64; index += 1) {
    const day = Math.floor(index / 3) + (index % 5 === 0 ? 1 : 0);
    const at = new Date(
      now.getFullYear(),
      now.getMonth(),
      now.getDate() - day,
      9 + ((index * 5) % 10),
      (index * 17) % 60,
    ).getTime();
    const kind = kinds[index % kinds.length];
    const resource = resources[index % resources.length];
    records.push({
      id: `a${String(index).padStart(3, '0')}`,
      kind,
      name: kind === 'workspace_created' ? '客户 A · 合作项目' : '',
      at,
      source: kind === 'file_modified' || kind === 'file_discovered' ? 'filesystem' : 'app',
      file_modified_at:
        kind === 'file_modified'
          ? at - 3 * HOUR
          : kind === 'file_discovered'
            ? at - 50 * HOUR
            : null,
      resource_id: resource,
    });
  }
  return records;
}

const NOTES = [
  {
    id: '6f1c2d3e-4b5a-4c6d-8e7f-8091a2b3c4d5',
    text: '周五前把合作方案第三版发给客户 A，附上报价单。',
    pinned: true,
    version: 3,
    updated_at: Date.now() - 2 * HOUR,
  },
  {
    id: '7a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d',
    text: 'Check the Q2 numbers against the finance export before the review.',
    pinned: false,
    version: 1,
    updated_at: Date.now() - 26 * HOUR,
  },
  {
    id: '8b3c4d5e-6f7a-4b8c-9d0e-1f2a3b4c5d6e',
    text: '发布会主视觉：确认字体授权',
    pinned: false,
    version: 2,
    updated_at: Date.now() - 50 * HOUR,
  },
  {
    id: '9c4d5e6f-7a8b-4c9d-8e1f-2a3b4c5d6e7f',
    text: 'Reading list: tokens article',
    pinned: false,
    version: 1,
    updated_at: Date.now() - 80 * HOUR,
  },
];

const RELEASE_NOTES =
  '修复：搜索结果在窗口变窄时的排版。\nFixed: search results layout in narrow windows.\n<b>Notes are plain text.</b>';

// The update status of each phase the harness can show.
export const UPDATE_STATES = {
  unconfigured: {phase: 'unconfigured'},
  idle: {phase: 'idle'},
  up_to_date: {phase: 'up_to_date'},
  checking: {phase: 'checking'},
  available: {phase: 'available', version: '1.4.0', notes: RELEASE_NOTES},
  downloading: {
    phase: 'downloading',
    version: '1.4.0',
    notes: RELEASE_NOTES,
    downloaded: 52428800,
    total: 104857600,
  },
  ready: {
    phase: 'ready',
    version: '1.4.0',
    notes: RELEASE_NOTES,
    downloaded: 104857600,
    total: 104857600,
  },
  installing: {phase: 'installing', version: '1.4.0', notes: RELEASE_NOTES},
  error: {
    phase: 'error',
    version: '1.4.0',
    notes: RELEASE_NOTES,
    error: {
      code: 'update_download',
      message: '更新包下载失败，请稍后重试',
      message_en: 'The update package could not be downloaded. Try again later.',
    },
  },
};

function sample(update = 'up_to_date') {
  return createSampleLibrary({
    resources: SAMPLE_RESOURCES,
    workspaces: SAMPLE_WORKSPACES,
    roots: [
      location('root1', DOCS, {exclusions: ['Archive/private', '客户 A/旧版本']}),
      location('root2', '/home/lin/Downloads', {
        scan_state: 'partial_failure',
        scanned: 120,
        failures: 3,
      }),
      location('root3', '/media/usb/Finance', {active: false}),
    ],
    fileGrants: [SAMPLE_RESOURCES[1], {...SAMPLE_RESOURCES[7], status: 'missing'}],
    activities: activities(),
    notes: NOTES,
    update: {
      status: UPDATE_STATES[update] ?? UPDATE_STATES.up_to_date,
      release: {version: '1.4.0', notes: RELEASE_NOTES},
    },
    tracking: {
      supported: true,
      enabled: ['root1'],
      files: [
        {resource_id: 'r01', name: '客户 A 合作方案 v3.docx', established: true, error: null},
        {resource_id: 'r05', name: 'Roadmap 2024.pptx', established: false, error: null},
        {
          resource_id: 'r06',
          name: '合同扫描件.pdf',
          established: false,
          error: {
            code: 'resource_unavailable',
            message: '位置不可访问，请检查权限或磁盘连接',
            message_en:
              'This location is unavailable. Check access permissions or the disk connection.',
          },
        },
      ],
    },
  });
}

// The scenarios of the harness, by name.
export const SCENARIOS = {
  sample,
  empty: () => createSampleLibrary(),
  scanning: () =>
    createSampleLibrary({
      resources: SAMPLE_RESOURCES.slice(0, 3),
      roots: [location('root1', DOCS, {scan_state: 'running', scanned: 312})],
    }),
  big: () =>
    createSampleLibrary({
      workspaces: SAMPLE_WORKSPACES.map((workspace) => ({...workspace, members: []})),
      roots: [location('root1', '/home/lin/Archive')],
      virtualCount: 1000000,
    }),
};
