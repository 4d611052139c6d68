// Timeline events and the chapter pages the timeline lays out.
import { invoke } from './bridge'
import { withoutAbsent } from './args'

function toTimelineChapter(chapter) {
  const out = { id: chapter.id, chapterIndex: chapter.chapter_index, title: chapter.title }
  if (chapter.story_time) out.storyTime = chapter.story_time
  if (chapter.season) out.season = chapter.season
  return out
}

function getTimelineEvents(bookId) {
  return invoke('get_timeline_events', { bookId })
}

async function getChaptersPage(bookId, offset, limit) {
  const chapters = await invoke('get_chapters_paginated', { bookId, offset, limit })
  return (chapters ?? []).map(toTimelineChapter)
}

function getChapterCount(bookId) {
  return invoke('get_chapter_count', { bookId })
}

function createTimelineEvent(bookId, fields) {
  return invoke('create_timeline_event', withoutAbsent({ ...fields, bookId }))
}

async function updateTimelineEvent(id, fields) {
  await invoke('update_timeline_event', withoutAbsent({ ...fields, id }))
}

async function deleteTimelineEvent(id) {
  await invoke('delete_timeline_event', { id })
}

export const timelineApi = {
  getTimelineEvents,
  getChaptersPage,
  getChapterCount,
  createTimelineEvent,
  updateTimelineEvent,
  deleteTimelineEvent,
}
