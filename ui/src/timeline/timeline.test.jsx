// The activity timeline: its request and day windows, the calendar counts and day groups, the
// texts of an entry, and the view against the sample library's timeline (days, "Load more",
// stale cursors, reloads, failures).
import {fireEvent, screen, within} from '@testing-library/react';
import {describe, expect, it} from 'vitest';
import {localMidnight} from '../calendar/dates.js';
import {textChooser} from '../i18n.js';
import {fileItem, NOW, root, webItem} from '../testing/fixtures.js';
import {createSampleLibrary} from '../testing/sampleLibrary.js';
import {advance, settle, startApp, withFakeClock} from '../testing/renderApp.jsx';
import {observationLines} from './TimelineEntry.jsx';
import {
  badgeExtension,
  calendarCounts,
  groupByDay,
  kindLabel,
  recentResources,
  timelineRequest,
  timelineResourceType,
} from './timelineTerms.js';

const base = {filter: 'all', basis: 'file_modified', workspace: null};

function inZone(zone, work) {
  const saved = process.env.TZ;
  process.env.TZ = zone;
  try {
    return work();
  } finally {
    process.env.TZ = saved;
  }
}

describe('the request of a month or a day', () => {
  it.each([
    ['February of a leap year', 2024, 1, 30],
    ['a 31-day month', 2024, 6, 32],
    ['a 30-day month', 2024, 3, 31],
    ['February of another year', 2023, 1, 29],
  ])('%s sends one boundary per day and the next month', (_, year, month, count) => {
    const request = timelineRequest({...base, month: localMidnight(year, month, 14), day: null});
    expect(request.day_boundaries).toHaveLength(count);
    expect(request.day_boundaries[0]).toBe(request.month_from);
    expect(request.day_boundaries.at(-1)).toBe(request.month_to);
    expect([request.from, request.to]).toEqual([request.month_from, request.month_to]);
    expect(request).toMatchObject({
      filter: 'all',
      basis: 'file_modified',
      workspace_id: null,
      offset: 0,
    });
  });

  it('uses local midnights where the clocks change, one day being 23 hours long', () => {
    inZone('Europe/Berlin', () => {
      const request = timelineRequest({
        ...base,
        month: localMidnight(2024, 2, 1),
        day: '2024-03-31',
      });
      const lengths = request.day_boundaries
        .slice(1)
        .map((end, index) => (end - request.day_boundaries[index]) / 3600000);
      expect(lengths[30]).toBe(23);
      expect(lengths.filter((hours) => hours === 24)).toHaveLength(30);
      expect(request.from).toBe(request.day_boundaries[30]);
      expect(request.to).toBe(request.month_to);
      expect((request.to - request.from) / 3600000).toBe(23);
    });
  });

  it('adds up calendar days of one date and groups events by their local day, newest first', () => {
    const at = (day, hour) => new Date(2024, 4, day, hour).getTime();
    const counts = calendarCounts([
      {at: at(1, 0), count: 2},
      {at: at(1, 0), count: 1},
      {at: at(2, 0), count: 0},
    ]);
    expect([...counts]).toEqual([
      ['2024-05-01', 3],
      ['2024-05-02', 0],
    ]);
    const event = (id, day, hour, resource = null) => ({
      activity: {id},
      effective_at: at(day, hour),
      resource,
    });
    const events = [event('a', 3, 20), event('b', 3, 8), event('c', 1, 23), event('d', 1, 1)];
    expect(
      groupByDay(events).map((group) => [
        group.key,
        group.events.map((entry) => entry.activity.id),
      ]),
    ).toEqual([
      ['2024-05-03', ['a', 'b']],
      ['2024-05-01', ['c', 'd']],
    ]);
  });

  it('takes the first five distinct resources as the recent ones', () => {
    const events = ['x', null, 'y', 'x', 'z', 'u', 'v', 'w'].map((id) => ({resource: id && {id}}));
    expect(recentResources(events).map((resource) => resource.id)).toEqual([
      'x',
      'y',
      'z',
      'u',
      'v',
    ]);
  });
});

describe('the texts of an entry', () => {
  it.each([
    ['notes.md', 'file', 'file', 'MD'],
    ['archive.backup', 'file', 'file', ''],
    ['report.DOCX', 'file', 'document', ''],
    ['budget.et', 'file', 'sheet', ''],
    ['deck.dps', 'file', 'slides', ''],
    ['scan.pdf', 'file', 'pdf', ''],
    ['Makefile', 'file', 'file', ''],
    ['todo', 'file', 'file', 'TODO'],
    ['Example', 'web', 'web', ''],
  ])('%s (%s) has the badge %s', (name, kind, type, extension) => {
    const resource = {name, kind};
    expect(timelineResourceType(resource)).toBe(type);
    if (type === 'file') {
      expect(badgeExtension(resource)).toBe(extension);
    }
  });

  it('labels a kind it does not know as an app activity', () => {
    expect(kindLabel('relinked')).toEqual(['重新指向', 'Reference repaired']);
    expect(kindLabel('something_new')).toEqual(['应用操作', 'App activity']);
  });

  const t = textChooser('en');
  const at = new Date(2024, 4, 15, 9, 30).getTime();
  const modified = new Date(2024, 4, 14, 17, 5).getTime();
  it.each([
    [
      'a modification seen on disk',
      {kind: 'file_modified', file_modified_at: modified},
      ['File modified: ', 'Observed: '],
    ],
    [
      'a modification without a usable file time',
      {kind: 'file_modified', file_modified_at: 0},
      ['Observed: '],
    ],
    [
      'a discovery',
      {kind: 'file_discovered', file_modified_at: modified},
      ['First discovered, not the file creation time', 'File modified: '],
    ],
    [
      'a discovery without a file time',
      {kind: 'file_discovered', file_modified_at: null},
      ['First discovered, not the file creation time'],
    ],
    ['another kind', {kind: 'opened', file_modified_at: modified}, ['Observed: ']],
  ])('observation note of %s', (_, activity, starts) => {
    const lines = observationLines({source: 'filesystem', at, ...activity}, t, 'en');
    expect(lines.map((line, index) => line.startsWith(starts[index]))).toEqual(
      starts.map(() => true),
    );
    expect(lines).toHaveLength(starts.length);
  });

  it('has no observation note for what the app recorded', () => {
    expect(
      observationLines(
        {source: 'app', kind: 'file_modified', at, file_modified_at: modified},
        t,
        'en',
      ),
    ).toEqual([]);
  });
});

// The view against the sample library: "now" is 15 May 2024, 12:00.
const HOUR = 3600000;

function activity(index, extra = {}) {
  return {
    id: `a${String(index).padStart(4, '0')}`,
    kind: 'opened',
    name: '',
    at: NOW - (index + 1) * HOUR,
    source: 'app',
    file_modified_at: null,
    resource_id: 'f1',
    ...extra,
  };
}

function timelineLibrary(activities, extra = {}) {
  return createSampleLibrary({
    resources: [
      fileItem('f1', 'Report.docx'),
      webItem('l1', 'Wiki', 'https://wiki.example.com'),
      fileItem('f2', 'Gone.xlsx', {status: 'missing'}),
    ],
    workspaces: [
      {id: 'w1', name: 'Client', members: ['f1']},
      {id: 'w2', name: 'Other', members: ['f1']},
      {id: 'w3', name: 'Third', members: ['f1']},
    ],
    roots: [root('root1', '/home/user/Documents')],
    activities,
    now: NOW,
    ...extra,
  });
}

withFakeClock();

const timelineCalls = (fake) => fake.callsOf('timeline').map((args) => args.request);
const entries = () => document.querySelectorAll('.timeline-entry');
// By its text: a role query walks the accessible names of every entry, slow over hundreds of them.
const loadMore = () => screen.getByText('加载更多活动').closest('button');

async function openActivity(library, handlers = {}) {
  const started = await startApp({library, handlers, initialView: 'activity'});
  await settle();
  return started;
}

describe('the activity view', () => {
  it('reads the month after an overview, groups the days and counts the calendar', async () => {
    const library = timelineLibrary([
      activity(0, {kind: 'file_modified', source: 'filesystem', file_modified_at: NOW - 30 * HOUR}),
      activity(1, {resource_id: 'l1'}),
      activity(30, {kind: 'workspace_created', name: 'Client', resource_id: null}),
    ]);
    const {fake} = await openActivity(library);
    const commands = fake.calls
      .map((call) => call.command)
      .filter((command) => ['overview', 'timeline'].includes(command));
    expect(commands.slice(-2)).toEqual(['overview', 'timeline']);
    expect(timelineCalls(fake)[0]).toMatchObject({
      month_from: localMidnight(2024, 4, 1),
      month_to: localMidnight(2024, 5, 1),
      from: localMidnight(2024, 4, 1),
      to: localMidnight(2024, 5, 1),
      offset: 0,
    });
    expect(
      [...document.querySelectorAll('.timeline-day h3')].map((heading) => heading.textContent),
    ).toEqual(['今天 · 5月15日', '昨天 · 5月14日']);
    expect(document.querySelector('.timeline-calendar-note').textContent).toBe('本月 3 条记录');
    expect(screen.getByRole('button', {name: '2024年5月14日，2 条记录'})).toBeTruthy();
    const app = [...entries()].find((entry) => entry.textContent.includes('创建工作区'));
    expect(app.querySelector('.timeline-resource-app')).not.toBeNull();
    expect(within(app).queryByRole('button', {name: /打开/})).toBeNull();
  });

  it('selects a day and returns to the month when it is chosen again; the month total stays', async () => {
    const library = timelineLibrary([activity(0), activity(30)]);
    const {fake} = await openActivity(library);
    fireEvent.click(screen.getByRole('button', {name: /2024年5月14日/}));
    await settle();
    expect(timelineCalls(fake).at(-1)).toMatchObject({
      from: localMidnight(2024, 4, 14),
      to: localMidnight(2024, 4, 15),
    });
    expect(entries()).toHaveLength(1);
    expect(document.querySelector('.timeline-calendar-note').textContent).toBe('本月 2 条记录');
    fireEvent.click(screen.getByRole('button', {name: /2024年5月14日/}));
    await settle();
    expect(timelineCalls(fake).at(-1)).toMatchObject({from: localMidnight(2024, 4, 1)});
    fireEvent.click(screen.getByRole('button', {name: /2024年5月2日/}));
    await settle();
    expect(screen.getByText('这一天暂无活动记录')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', {name: '查看整月'}));
    await settle();
    expect(entries()).toHaveLength(2);
  });

  it('appends the next page on "Load more", and reloads from page one after a stale cursor', async () => {
    const library = timelineLibrary(Array.from({length: 230}, (_, index) => activity(index)));
    const {fake} = await openActivity(library);
    expect(entries()).toHaveLength(100);
    fireEvent.click(loadMore());
    await settle();
    expect(entries()).toHaveLength(200);
    expect(timelineCalls(fake).at(-1)).toMatchObject({
      offset: 100,
      cursor: expect.objectContaining({next_offset: 100}),
    });
    library.state.revision += 1;
    fireEvent.click(loadMore());
    await settle();
    expect(
      timelineCalls(fake)
        .slice(-2)
        .map((request) => request.offset),
    ).toEqual([200, 0]);
    expect(entries()).toHaveLength(100);
  });

  it('re-reads at least as many events as are shown when the library changes', async () => {
    const library = timelineLibrary(Array.from({length: 230}, (_, index) => activity(index)));
    const {fake} = await openActivity(library);
    fireEvent.click(loadMore());
    await settle();
    fireEvent.click(loadMore());
    await settle();
    expect(entries()).toHaveLength(230);
    fake.calls.length = 0;
    library.changed();
    await advance(30);
    expect(timelineCalls(fake).map((request) => request.offset)).toEqual([0, 100, 200]);
    expect(entries()).toHaveLength(230);
  });

  it.each([
    [
      'an older page than its overview, twice',
      (library) => ({
        timeline: (args) => ({...library.handlers.timeline(args), revision: 0}),
      }),
      '资料状态已更新，请刷新后重试',
    ],
    [
      'a refusal of the back end',
      () => ({
        timeline: () => {
          throw {code: 'invalid_input', message: '日历日期边界无效，请刷新后重试', message_en: 'x'};
        },
      }),
      '日历日期边界无效，请刷新后重试',
    ],
  ])(
    'shows %s in its box with "Try again", and the panels say the data is unavailable',
    async (_, spoil, message) => {
      const library = timelineLibrary([activity(0)]);
      const {fake} = await openActivity(library, spoil(library));
      expect(document.querySelector('.timeline-error').textContent).toContain(message);
      expect(document.querySelector('.timeline-calendar-note').textContent).toBe(
        '活动日期暂不可用',
      );
      expect(screen.getByText('活动资料暂不可用。')).toBeTruthy();
      fake.handlers.timeline = library.handlers.timeline;
      fireEvent.click(screen.getByRole('button', {name: '重新加载'}));
      await settle();
      expect(entries()).toHaveLength(1);
    },
  );

  it("shows an entry's texts: title from the resource, workspaces, unavailable note and disabled actions", async () => {
    const library = timelineLibrary([
      activity(0),
      activity(1, {resource_id: 'f2', kind: 'file_modified', source: 'filesystem'}),
    ]);
    await openActivity(library);
    const [first, second] = entries();
    expect(first.querySelector('.timeline-card-title strong').textContent).toBe('Report.docx');
    expect(
      [...first.querySelectorAll('.timeline-workspace')].map((button) => button.textContent),
    ).toEqual(['Client', 'Other']);
    expect(first.querySelector('.timeline-workspace-more').textContent).toBe('+1');
    expect(within(second).getByText('原件暂不可用')).toBeTruthy();
    expect(within(second).getByRole('button', {name: '打开 Gone.xlsx'}).disabled).toBe(true);
    fireEvent.click(first.querySelector('.timeline-workspace'));
    await settle();
    expect(document.querySelector('main').dataset.workspaceId).toBe('w1');
  });

  it('falls back to all workspaces when the filtered one is deleted', async () => {
    const library = timelineLibrary([activity(0)]);
    const {fake} = await openActivity(library);
    fireEvent.click(screen.getByRole('combobox', {name: '工作区'}));
    fireEvent.click(screen.getByRole('option', {name: 'Other'}));
    await settle();
    expect(timelineCalls(fake).at(-1).workspace_id).toBe('w2');
    library.state.workspaces = library.state.workspaces.filter(
      (workspace) => workspace.id !== 'w2',
    );
    library.changed();
    await advance(30);
    expect(timelineCalls(fake).at(-1).workspace_id).toBeNull();
  });
});
