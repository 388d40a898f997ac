// "Add new config": an id and a name, checked in order before the configuration
// is created.
import { useState } from 'react';
import { Dialog } from './Dialog';

/** The first failing check's message, or null when the new configuration may be created. */
export function newConfigError(id: string, name: string, existingIds: readonly string[]): string | null {
  if (id === '') return 'ID is required';
  if (id.includes(' ')) return 'No spaces allowed in ID';
  if (existingIds.includes(id)) return 'Config already exists with id ' + id;
  if (name === '') return 'Name is required';
  return null;
}

export interface NewConfigDialogProps {
  existingIds: readonly string[];
  onCreate: (id: string, name: string) => void;
  onClose: () => void;
}

export function NewConfigDialog(props: NewConfigDialogProps) {
  const [id, setId] = useState('lowercase-with-dashes');
  const [name, setName] = useState('Human Readable Name');
  const [error, setError] = useState<string | null>(null);
  const create = () => {
    const problem = newConfigError(id, name, props.existingIds);
    setError(problem);
    if (problem === null) props.onCreate(id, name);
  };
  return (
    <Dialog title="Add new config" onClose={props.onClose} className="new-config-dialog">
      <form
        onSubmit={(e) => {
          e.preventDefault();
          create();
        }}
      >
        <label className="dialog-field">
          ID: <input type="text" value={id} onChange={(e) => setId(e.target.value)} autoFocus />
        </label>
        <label className="dialog-field">
          Name: <input type="text" value={name} onChange={(e) => setName(e.target.value)} />
        </label>
        {error && <div className="field-error dialog-error">{error}</div>}
        <div className="dialog-actions">
          <button type="submit" className="step-button current">
            Create
          </button>
          <button type="button" className="link-button" onClick={props.onClose}>
            (cancel)
          </button>
        </div>
      </form>
    </Dialog>
  );
}
