import { createRoot } from 'react-dom/client';

function App() {
  return <main style={{ color: 'white', background: '#282c34', minHeight: '100vh' }}>Quilldrake</main>;
}

createRoot(document.getElementById('root')!).render(<App />);
