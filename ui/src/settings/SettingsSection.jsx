// A section of the settings view below the first: a divider, its heading and an optional note.
export function SettingsSection({id, className = 'settings-section', title, note, children}) {
  const headingId = `${id}-heading`;
  return (
    <section className={className} aria-labelledby={headingId}>
      <hr className="settings-divider" />
      <h2 id={headingId}>{title}</h2>
      {note && <p className="settings-note">{note}</p>}
      {children}
    </section>
  );
}
