// "Exported JSON for <id>": a trigger's or a whole configuration's JSON, ready to copy.
import { Dialog } from './Dialog';

export function JsonDialog(props: { id: string; json: unknown; onClose: () => void }) {
  return (
    <Dialog
      title={
        <>
          Exported JSON for <code>{props.id}</code>
        </>
      }
      onClose={props.onClose}
      className="json-dialog"
    >
      <textarea
        className="json-text scroll-thin"
        readOnly
        spellCheck={false}
        value={JSON.stringify(props.json, null, 2)}
        onFocus={(e) => e.target.select()}
      />
    </Dialog>
  );
}
