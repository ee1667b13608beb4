'use strict';
module.exports = {
  name: 'glossary',
  migrations: [
    `CREATE TABLE glossary_terms (
       id TEXT PRIMARY KEY,
       term TEXT NOT NULL,
       workspace_id TEXT,
       data TEXT NOT NULL DEFAULT '{}',
       created_at INTEGER NOT NULL,
       updated_at INTEGER NOT NULL
     );
     CREATE UNIQUE INDEX glossary_term_unique ON glossary_terms (workspace_id, term);`,
  ],
};
