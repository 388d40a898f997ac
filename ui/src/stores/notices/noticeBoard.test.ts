import { describe, expect, it } from 'vitest';
import { NoticeBoard } from './noticeBoard';

describe('notice board', () => {
  it('counts a repeated text instead of stacking it, and dismisses one or all', () => {
    const board = new NoticeBoard();
    board.add('cannot write store.json');
    board.add('config a.json refused');
    board.add('cannot write store.json');
    expect(board.notices.map((n) => [n.text, n.count])).toEqual([
      ['cannot write store.json', 2],
      ['config a.json refused', 1],
    ]);
    board.dismiss(board.notices[0]!.id);
    expect(board.texts).toEqual(['config a.json refused']);
    board.add('cannot write store.json');
    expect(board.notices.at(-1)!.count).toBe(1);
    board.dismissAll();
    expect(board.texts).toEqual([]);
  });
});
