-- Quotes as the session's SQL mode reads them, and comments as the server
-- reads them.
-- The restore's session works in utf8mb4_turkish_ci; the script names its own.
SET NAMES utf8mb4;
CREATE DATABASE {db};
USE {db};
CREATE TABLE q (id INT PRIMARY KEY, s TEXT);
INSERT INTO q VALUES (1, 'it''s'), (2, 'back\\slash'), (3, "double \"quoted\""); # a hash comment with a quote: it's
INSERT INTO q VALUES (4, 'tab'); --	a comment after a tab, with a quote: it's
INSERT INTO q VALUES (5, 'x')#it's glued
;
SET sql_mode = 'NO_BACKSLASH_ESCAPES';
INSERT INTO q VALUES (6, 'C:\temp\');
INSERT INTO q VALUES (7, 'a\');INSERT INTO q VALUES (8, '\');
DELIMITER $$
CREATE FUNCTION yol() RETURNS TEXT DETERMINISTIC RETURN 'C:\temp\'$$
DELIMITER ;
SET sql_mode = DEFAULT;
INSERT INTO q VALUES (9, 'after\\mode');
SET sql_mode = 'ANSI_QUOTES';
INSERT INTO "q" VALUES (10, 'ansi\'s');
CREATE TABLE "d\" (x INT);
INSERT INTO "d\" VALUES (1);
SET sql_mode = DEFAULT;
CREATE TABLE `b\` (x INT);
INSERT INTO `b\` VALUES (2);
/* a block comment; with a quote ' */ INSERT INTO q VALUES (11, '/* not a comment */');
/*!40101 INSERT INTO q VALUES (12, 'executable') */;
INSERT INTO q VALUES (13, CONCAT('&', 'amp')), (14, 6 &3), (15, 6&3);
