import {createContext, useContext} from 'react';

// The scratch notes and the exit guard, which the App keeps for the whole life of the page (the
// drafts survive navigation): {notes, exit}.
export const NotesContext = createContext(null);

export function useNotes() {
  return useContext(NotesContext);
}
