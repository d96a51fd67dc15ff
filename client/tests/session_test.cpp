// Tests of the document client: session.
