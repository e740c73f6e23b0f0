// A link or transfer of several resources runs as one change per resource, so that one refused
// item does not stop the others; the report lists each failure by name.

// Sends `mutation` once per resource id (each call is its own operation). `nameOf` gives the
// name to report for an id, or null when the item is not shown or not authorised.
export async function runBatch(mutate, mutation, nameOf) {
  let succeeded = 0;
  const failures = [];
  for (const id of mutation.resource_ids) {
    try {
      await mutate({...mutation, resource_ids: [id]});
      succeeded += 1;
    } catch (cause) {
      failures.push({name: nameOf(id), cause});
    }
  }
  return {succeeded, failures};
}
