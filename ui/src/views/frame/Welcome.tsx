// Shown in place of the player until a video has loaded: a dashed 16:9 frame
// with the four steps and, when a chat link is configured, where to ask for help.
import './frame.css';

export function Welcome(props: { chatUrl: string | null; onOpenLink: (url: string) => void }) {
  const chatUrl = props.chatUrl;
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
