// The notices of the board, stacked at the top right above everything but
// dialogs: each with its text and a close button; "Dismiss all" when there are
// several.
import { observer } from 'mobx-react-lite';
import type { NoticeBoard } from '../../stores/notices/noticeBoard';
import './notices.css';

export const NoticeList = observer(function NoticeList({ board }: { board: NoticeBoard }) {
  const notices = board.notices;
  if (notices.length === 0) return null;
  return (
    <section className="notice-list" aria-label="Notices" aria-live="polite">
      {notices.map((notice) => (
        <div className="notice" role="alert" key={notice.id}>
          <p className="notice-text">
            {notice.text}
            {notice.count > 1 && <span className="notice-count"> ({notice.count} times)</span>}
          </p>
          <button className="notice-close" title="Dismiss" aria-label="Dismiss" onClick={() => board.dismiss(notice.id)}>
            ×
          </button>
        </div>
      ))}
      {notices.length > 1 && (
        <button className="small-button notice-dismiss-all" onClick={() => board.dismissAll()}>
          Dismiss all
        </button>
      )}
    </section>
  );
});
