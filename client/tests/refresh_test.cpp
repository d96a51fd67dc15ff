// Tests of the document client: refresh.
