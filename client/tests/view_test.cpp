// Tests of the document client: view.
