// Shown in place of the player until a video has loaded: a dashed 16:9 frame
// with the four steps and, when a chat link is configured, where to ask for help;
// during an unattended run, which leaves the player empty, a note saying so.
import './frame.css';

export function Welcome(props: { chatUrl: string | null; onOpenLink: (url: string) => void; playerHeld?: boolean }) {
  const chatUrl = props.chatUrl;
  if (props.playerHeld) {
    return (
      <div className="welcome">
        <p className="welcome-held">The video shows here once processing has ended.</p>
      </div>
    );
  }
  return (
    <div className="welcome">
      <div className="welcome-inner">
        <ol>
          <li>Import gameplay videos</li>
          <li>Choose game config</li>
          <li>Detect clips automatically</li>
          <li>Save and export</li>
        </ol>
        {chatUrl && (
          <p className="welcome-help">
            Need help?{' '}
            <a
              href={chatUrl}
              onClick={(e) => {
                e.preventDefault();
                props.onOpenLink(chatUrl);
              }}
            >
              Ask on Discord
            </a>
            .
          </p>
        )}
      </div>
    </div>
  );
}
