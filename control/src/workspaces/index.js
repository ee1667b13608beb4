'use strict';
// Workspaces: list, one, create, rename / describe / move in the order, delete (its meetings go to
// the trash and bring it back when restored), and a meeting's assignment.
const payloads = require('../util/payload');
const { ControlError } = require('../errors');

const NAME_MAX = 30;
const DESCRIPTION_MAX = 100;

function notFound(id) { return new ControlError('error.workspace_not_found', `no workspace ${id}`); }

// Names and descriptions are stored trimmed; lengths count characters as the page's fields do.
function text(body, key, max, { optional = false, allowEmpty = true } = {}) {
  const value = payloads.string(body, key, { optional, max: max * 4, allowEmpty });
  if (value === undefined) return undefined;
  const trimmed = value.trim();
  if (trimmed.length > max) payloads.fail(key, `at most ${max} characters`);
  return trimmed;
}

function register(ctx) {
  const { registry, store } = ctx;
  ctx.services.workspaces = { list: () => store.workspaces.list() };

  const workspaceId = (body) => payloads.string(body, 'workspace_id', { max: 200, allowEmpty: false });

  registry.handle('workspace.list', async () => store.workspaces.list());

  registry.handle('workspace.get', async (payload) => {
    const id = workspaceId(payloads.object(payload));
    const workspace = store.workspaces.get(id);
    if (!workspace) throw notFound(id);
    return workspace;
  });

  registry.handle('workspace.create', async (payload) => {
    const body = payloads.object(payload);
    const name = text(body, 'name', NAME_MAX, { allowEmpty: false });
    const description = text(body, 'description', DESCRIPTION_MAX, { optional: true }) ?? '';
    return store.workspaces.create({ name, description });
  });

  // updates: {name, description, position (index in the order)}; or {order: [ids]} for the whole order.
  registry.handle('workspace.update', async (payload) => {
    const body = payloads.object(payload);
    if (body.order !== undefined) {
      const order = payloads.array(body, 'order', { max: 10000 });
      if (!order.every((id) => typeof id === 'string')) payloads.fail('order', 'expected workspace ids');
      const result = store.workspaces.reorder(order);
      if (result.missing !== undefined) throw notFound(result.missing);
      return result.list;
    }
    const id = workspaceId(body);
    const updates = payloads.object(body.updates, 'updates');
    const change = {
      name: text(updates, 'name', NAME_MAX, { optional: true, allowEmpty: false }),
      description: text(updates, 'description', DESCRIPTION_MAX, { optional: true }),
      position: payloads.number(updates, 'position', { optional: true, min: 0, integer: true }),
    };
    const workspace = store.workspaces.update(id, change);
    if (!workspace) throw notFound(id);
    return workspace;
  });

  registry.handle('workspace.delete', async (payload) => {
    const id = workspaceId(payloads.object(payload));
    const result = store.workspaces.delete(id);
    if (!result) throw notFound(id);
    return { workspace_id: id, deleted: true, meetings_moved_to_trash: result.moved };
  });

  // workspace_id null (or empty) is the public workspace.
  registry.handle('workspace.assign', async (payload) => {
    const body = payloads.object(payload);
    const meetingId = payloads.string(body, 'meeting_id', { max: 200, allowEmpty: false });
    const target = payloads.string(body, 'workspace_id', { optional: true, fallback: '', max: 200 });
    if (target && !store.workspaces.exists(target)) throw notFound(target);
    const meeting = store.meetings.raw(meetingId);
    if (!meeting) throw new ControlError('error.meeting_not_found', `no meeting ${meetingId}`);
    if (meeting.deleted_at !== null) throw new ControlError('error.meeting_deleted', `meeting ${meetingId} is in the trash`);
    return store.meetings.update(meetingId, { workspaceId: target || null });
  });
}

module.exports = { register };
