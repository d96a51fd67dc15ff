// Tests of the document client: editing.
