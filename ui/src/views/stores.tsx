// The root store handed down to every view (a React context), as the MobX
// root-store pattern does: views read the stores and call their actions
// directly. The page and the view gallery each provide one root store.
import { createContext, useContext, type ReactNode } from 'react';
import type { RootStore } from '../stores/root/rootStore';

const StoresContext = createContext<RootStore | null>(null);

export function StoresProvider({ root, children }: { root: RootStore; children: ReactNode }) {
  return <StoresContext.Provider value={root}>{children}</StoresContext.Provider>;
}

/** The root store of the page; throws outside a `StoresProvider`. */
export function useStores(): RootStore {
  const root = useContext(StoresContext);
  if (!root) throw new Error('useStores() outside a StoresProvider');
  return root;
}
